#include <background/element_search.hpp>

#include <array>
#include <optional>
#include <vector>

#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/inner_box_tree.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/predicates.hpp>

namespace
{
    using orvane::index_t;

    /// Whether the distance from the point to the tetrahedron is zero, as
    /// point_tetrahedron_distance finds it, without its projections onto the
    /// facets: a tetrahedron with a volume holds the point exactly when no
    /// sub-tetrahedron made by replacing one corner by the point has the
    /// opposite orientation; a point outside it is at a positive distance.
    /// A flat tetrahedron has no inside and is measured.
    bool is_at_zero_distance(
        const orvane::Point< 3 >& point, const orvane::Tetrahedron& tetrahedron )
    {
        const auto orientation = orvane::tetrahedron_volume_sign( tetrahedron );
        if( orientation == orvane::SIDE::zero )
        {
            return std::get< 0 >(
                       orvane::point_tetrahedron_distance( point, tetrahedron ) )
                   == 0.;
        }
        for( const orvane::local_index_t replaced : { 0, 1, 2, 3 } )
        {
            auto sub = tetrahedron;
            sub.set_point( replaced, point );
            const auto side = orvane::tetrahedron_volume_sign( sub );
            if( side != orvane::SIDE::zero && side != orientation )
            {
                return false;
            }
        }
        return true;
    }

    /// The snapshot a search works on: the points of the mesh and the
    /// corners of every tetrahedron (element i of the tree is tetrahedron
    /// i), with the tree over their boxes. The coordinates are those of the
    /// mesh at the snapshot; a tetrahedron and its box are made from them
    /// when a search needs them, exactly as the mesh would make them.
    class Snapshot
    {
    public:
        using Tree = orvane::InnerBoxTree< 3 >;
        using Layout = Tree::Layout;

        Snapshot( const Tree& tree,
            const std::vector< orvane::Point< 3 > >& points,
            const std::vector< std::array< index_t, 4 > >& corners )
            : tree_( tree ), points_( points ), corners_( corners )
        {
        }

        orvane::Tetrahedron tetrahedron( index_t element ) const
        {
            const auto& corners = corners_[element];
            return { points_[corners[0]], points_[corners[1]], points_[corners[2]],
                points_[corners[3]] };
        }

        /// The box of the tetrahedron, that of Tetrahedron::bounding_box:
        /// its corners added in order.
        orvane::BoundingBox< 3 > box( index_t element ) const
        {
            orvane::BoundingBox< 3 > box;
            for( const auto corner : corners_[element] )
            {
                box.add_point( points_[corner] );
            }
            return box;
        }

        /// The signed distance from the point to the box of the node over
        /// [begin, end): the stored box of an inner node, the element box of
        /// a leaf, as the AABBTree holds it.
        double node_distance(
            const orvane::Point< 3 >& point, index_t begin, index_t end ) const
        {
            if( Layout::is_leaf( begin, end ) )
            {
                return box( tree_.element_at( begin ) ).signed_distance( point );
            }
            return tree_.inner_box( begin, end ).signed_distance( point );
        }

        const Tree& tree() const
        {
            return tree_;
        }

    private:
        const Tree& tree_;
        const std::vector< orvane::Point< 3 > >& points_;
        const std::vector< std::array< index_t, 4 > >& corners_;
    };

    /// A first guess at the element closest to the point, that of
    /// detail::closest_leaf_element on the AABBTree of the same boxes: from
    /// the root, down the child whose box has the smaller signed distance
    /// (the second one on a tie) to a leaf. The tree must not be empty.
    index_t closest_leaf_element(
        const Snapshot& snapshot, const orvane::Point< 3 >& point )
    {
        using Layout = Snapshot::Layout;
        index_t begin{ 0 };
        index_t end{ snapshot.tree().nb_bboxes() };
        while( !Layout::is_leaf( begin, end ) )
        {
            const auto m = Layout::middle( begin, end );
            const auto left = snapshot.node_distance( point, begin, m );
            const auto right = snapshot.node_distance( point, m, end );
            if( left < right )
            {
                end = m;
            }
            else
            {
                begin = m;
            }
        }
        return snapshot.tree().element_at( begin );
    }

    /// The first element at zero distance from the point in the visiting
    /// order of the branch-and-bound search (closest_element below): at
    /// each inner node the child whose box is nearer first, the second
    /// child on a tie. Only boxes holding the point can hold such an
    /// element, and the branch-and-bound search visits every one of them
    /// until it has found one, so both searches end on the same element;
    /// this one skips the exact distances of the elements around it.
    std::optional< index_t > first_element_at_zero_distance(
        const Snapshot& snapshot, const orvane::Point< 3 >& point )
    {
        using Layout = Snapshot::Layout;
        const auto& tree = snapshot.tree();
        std::optional< index_t > found;
        const auto visit = [&]( const auto& self, index_t begin, index_t end ) -> void {
            if( Layout::is_leaf( begin, end ) )
            {
                const auto element = tree.element_at( begin );
                if( is_at_zero_distance( point, snapshot.tetrahedron( element ) ) )
                {
                    found = element;
                }
                return;
            }
            const auto middle = Layout::middle( begin, end );
            const auto left = snapshot.node_distance( point, begin, middle );
            const auto right = snapshot.node_distance( point, middle, end );
            const auto visit_left = [&] {
                if( !found && left <= 0. )
                {
                    self( self, begin, middle );
                }
            };
            const auto visit_right = [&] {
                if( !found && right <= 0. )
                {
                    self( self, middle, end );
                }
            };
            if( left < right )
            {
                visit_left();
                visit_right();
            }
            else
            {
                visit_right();
                visit_left();
            }
        };
        if( tree.nb_bboxes() > 0 && tree.bounding_box().signed_distance( point ) <= 0. )
        {
            visit( visit, 0, tree.nb_bboxes() );
        }
        return found;
    }

    /// The branch-and-bound search of detail::closest_element on the
    /// AABBTree of the same boxes, for a distance that is never negative:
    /// from the guess (element, distance), at an inner node the child with
    /// the smaller box distance first (the second one on a tie), each child
    /// only while its box distance is strictly below the best distance at
    /// that moment; a leaf replaces the best only when strictly closer, and
    /// a best distance of 0 ends the search.
    std::pair< index_t, double > closest_element( const Snapshot& snapshot,
        const orvane::Point< 3 >& point,
        index_t best_element,
        double best_distance )
    {
        using Layout = Snapshot::Layout;
        const auto& tree = snapshot.tree();
        std::pair< index_t, double > best{ best_element, best_distance };
        const auto visit = [&]( const auto& self, index_t begin, index_t end ) -> void {
            if( best.second <= 0. )
            {
                return;
            }
            if( Layout::is_leaf( begin, end ) )
            {
                const auto element = tree.element_at( begin );
                const double exact = std::get< 0 >(
                    orvane::point_tetrahedron_distance( point, snapshot.tetrahedron( element ) ) );
                if( exact < best.second )
                {
                    best = { element, exact };
                }
                return;
            }
            const auto m = Layout::middle( begin, end );
            const auto left = snapshot.node_distance( point, begin, m );
            const auto right = snapshot.node_distance( point, m, end );
            if( left < right )
            {
                if( left < best.second )
                {
                    self( self, begin, m );
                }
                if( right < best.second )
                {
                    self( self, m, end );
                }
            }
            else
            {
                if( right < best.second )
                {
                    self( self, m, end );
                }
                if( left < best.second )
                {
                    self( self, begin, m );
                }
            }
        };
        visit( visit, 0, tree.nb_bboxes() );
        return best;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        template < typename Mesh >
        class ElementSearch< Mesh >::Impl
        {
        public:
            /// The snapshot: the points of the mesh and the four corners of
            /// every tetrahedron, and the tree over the tetrahedra's boxes.
            /// Only the geometry is kept: the searches read nothing else, and
            /// a full copy of the solid with its tables and attributes costs
            /// several times its size at every rebuild. A tetrahedron shares
            /// its corners with its neighbours (a solid has about six times
            /// as many tetrahedra as vertices), so corner indices into one
            /// copy of the points take a fifth of the memory of four points
            /// per tetrahedron; the tree keeps no box of its own per
            /// tetrahedron for the same reason.
            std::vector< Point< 3 > > points;
            std::vector< std::array< index_t, 4 > > corners;
            InnerBoxTree< 3 > tree;
            /// Whether the tree stands for `corners`. The tree is built at
            /// the first search of a snapshot: a snapshot replaced or
            /// released before any search (the last one of an insertion,
            /// say) never costs a tree. The tree is the one an immediate
            /// build would give, from the same boxes.
            bool tree_built{ false };

            Snapshot built_snapshot()
            {
                if( !tree_built )
                {
                    const Snapshot unbuilt{ tree, points, corners };
                    tree = InnerBoxTree< 3 >{ static_cast< index_t >( corners.size() ),
                        [&unbuilt]( index_t element ) { return unbuilt.box( element ); } };
                    tree_built = true;
                }
                return { tree, points, corners };
            }

            void release()
            {
                tree = InnerBoxTree< 3 >{};
                tree_built = false;
                std::vector< Point< 3 > >{}.swap( points );
                std::vector< std::array< index_t, 4 > >{}.swap( corners );
            }
        };

        template < typename Mesh >
        ElementSearch< Mesh >::ElementSearch()
            : impl_( std::make_unique< Impl >() )
        {
        }

        template < typename Mesh >
        ElementSearch< Mesh >::~ElementSearch() = default;

        template < typename Mesh >
        std::pair< index_t, double > ElementSearch< Mesh >::closest_element(
            const Point< Mesh::dim >& point ) const
        {
            const auto snapshot = impl_->built_snapshot();
            if( snapshot.tree().nb_bboxes() == 0 )
            {
                return { NO_ID, 0. };
            }
            const auto seed = closest_leaf_element( snapshot, point );
            const auto seed_distance = std::get< 0 >(
                point_tetrahedron_distance( point, snapshot.tetrahedron( seed ) ) );
            // A distance to a tetrahedron is never negative: a point found
            // inside one ends the search.
            if( seed_distance <= 0. )
            {
                return { seed, seed_distance };
            }
            if( const auto inside = first_element_at_zero_distance( snapshot, point ) )
            {
                return { inside.value(), 0. };
            }
            return ::closest_element( snapshot, point, seed, seed_distance );
        }

        template < typename Mesh >
        ElementSearchBuilder< Mesh >::ElementSearchBuilder(
            ElementSearch< Mesh >& search )
            : search_( search )
        {
        }

        template < typename Mesh >
        void ElementSearchBuilder< Mesh >::update_element_search(
            const Mesh& mesh )
        {
            auto& impl = *search_.impl_;
            // The old snapshot goes before the new one is taken, so that
            // the two are never held at once.
            impl.release();
            std::vector< Point< 3 > > points;
            points.reserve( mesh.nb_vertices() );
            for( index_t vertex = 0; vertex < mesh.nb_vertices(); vertex++ )
            {
                points.push_back( mesh.point( vertex ) );
            }
            std::vector< std::array< index_t, 4 > > corners;
            corners.reserve( mesh.nb_polyhedra() );
            for( index_t tetrahedron = 0; tetrahedron < mesh.nb_polyhedra();
                 tetrahedron++ )
            {
                corners.push_back( { mesh.polyhedron_vertex( { tetrahedron, 0 } ),
                    mesh.polyhedron_vertex( { tetrahedron, 1 } ),
                    mesh.polyhedron_vertex( { tetrahedron, 2 } ),
                    mesh.polyhedron_vertex( { tetrahedron, 3 } ) } );
            }
            impl.points = std::move( points );
            impl.corners = std::move( corners );
        }

        template < typename Mesh >
        void ElementSearchBuilder< Mesh >::release_element_search()
        {
            search_.impl_->release();
        }

        template class ElementSearch< TetrahedralSolid< 3 > >;
        template class ElementSearchBuilder< TetrahedralSolid< 3 > >;
    } // namespace internal
} // namespace orvane
